export interface MembershipView {
  authenticated: boolean;
  email: string | null;
  displayName: string | null;
  admin: boolean;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    MembershipView: MembershipView;
  }
}
