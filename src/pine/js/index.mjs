// Bundle entry: publishes PineHost on the global object.
import { PineHost } from './host.mjs';

globalThis.PineHost = PineHost;
