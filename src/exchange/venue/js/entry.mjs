// The bundle's entry: the engine shims first, then the host over the seven venues.
import './polyfill.mjs';
import './host.mjs';
