import * as gen from "../../bridge/commands.gen";

export type { MembershipView } from "./types";

export const membershipLogin = (email: string, password: string) => gen.membershipLogin({ email, password });
export const membershipLogout = () => gen.membershipLogout();
export const membershipRefresh = () => gen.membershipRefresh();
export const membershipRestore = () => gen.membershipRestore();
