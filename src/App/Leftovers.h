#pragma once

// What killed runs of either program left beside the state files of the
// application folder (account, options, cache, language choice): removed at
// start with one listing of each folder, so that saving them later looks
// for nothing. Part files of a program that still runs are kept.
void RemoveLeftoversOfKilledRuns();
