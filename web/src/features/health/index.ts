// What other pages take from here.
export { SERVICE_NAME } from "./ConnectionChecks";
export { idleDuration } from "./checks";
