// The page's types of the command table's record names, generated from the
// records description (src/lib/command_records.json).
import type { RecordTypes } from "./records.gen";

export type Rec<N extends keyof RecordTypes> = RecordTypes[N];
