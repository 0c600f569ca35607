// The tests that matter in Firefox too, run in Debian's Firefox ESR through
// WebDriver BiDi: the page's bits against the runner, the toolbar by touch
// and the keyboard path with the display's focus ring, a lesson and the
// setup editor against the runner, a recorded animation against the
// runner's GIF, the Graphs' logarithmic axis and a drag across them. Their
// bodies are the Chromium tests' own (marked `firefox` where they stand),
// all in one Firefox.
import {useFirefox} from './harness.mjs';

useFirefox();
await import('./page.test.mjs');
await import('./classroom.test.mjs');
await import('./setups.test.mjs');
await import('./record.test.mjs');
await import('./graphs.test.mjs');
