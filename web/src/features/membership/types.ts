export type { MembershipView } from "../../bridge/records.gen";
