#pragma once

// The start routine: logs the start, loads the default language, makes sure
// only one instance runs per user log-on, then shows the main window and runs
// the event loop until it closes. Called once by main after the application
// object exists.
void StartApplication();
