// The page's types of the command table's record names. Each feature module
// adds the records it knows by augmenting `RecordTypes`:
//   declare module "../../bridge/records" { interface RecordTypes { VaultStatus: VaultStatus } }
// A name nobody has described stays `unknown`, so a caller has to look at it.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface RecordTypes {}

export type Rec<N extends string> = N extends keyof RecordTypes ? RecordTypes[N] : unknown;
