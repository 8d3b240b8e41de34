#pragma once

// Writes the program's version and the client version it speaks to the
// service into the log, so that a log sent with a report tells both.
void LogVersions();
