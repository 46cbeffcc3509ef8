import { shellCommand } from "../bridge/bridge";

export interface MembershipView {
  authenticated: boolean;
  email: string | null;
  displayName: string | null;
  admin: boolean;
}

export const membershipLogin = (email: string, password: string) =>
  shellCommand<MembershipView>("membership_login", { email, password });
export const membershipLogout = () => shellCommand<MembershipView>("membership_logout");
export const membershipRefresh = () => shellCommand<MembershipView>("membership_refresh");
export const membershipRestore = () => shellCommand<MembershipView>("membership_restore");
