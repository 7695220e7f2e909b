#pragma once

// A batch run: the data file read by the data file's rules (the comma rule
// included), the calculation, then the outputs asked for, all from the one
// calculation:
//   --csv, --history  the CSV tables (files/csv_table.h), each saved safely;
//   --rtf             the report file with the very bytes the window's menu
//                     saves after this calculation; a report beyond the
//                     result area's capacity fails as the window does;
//   --report          the report lines on standard output, UTF-8, each
//                     followed by LF, streamed, last of all.
// Every failure (reading, calculating, a file, standard output) ends the run
// with the message as the window's error display shows it, followed by LF,
// on standard error; a file's failure has the file's name as given before it
// ("out.csv: Invalid filename."). Standard output gets nothing unless
// everything before the report has succeeded.

#include "cli/batch_options.h"

// Returns the exit status: 0 done, 1 failed.
int RunBatch(const BatchOptions& options);
