// The tests that matter in Firefox too, run in Debian's Firefox ESR through
// WebDriver BiDi: the page's bits against the runner, the toolbar by touch,
// a keyboard path, Graphs beside the display and the sharp view. Their
// bodies are the Chromium tests' own (marked `firefox` where they stand),
// all in one Firefox.
import {useFirefox} from './harness.mjs';

useFirefox();
await import('./page.test.mjs');
await import('./classroom.test.mjs');
