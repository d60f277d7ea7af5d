// Message base scanning, the stages' entry points: the message file list, the Fido message
// scan, the Squish data scan, the JAM scan.
#pragma once

#include "run/RunState.h"

namespace zantu {

// Stops the run with StopWithError, ReportFileName followed by " is part of the message base!",
// when the report file is a file of the base the run is to read, or would become one: a *.MSG
// file of the area (a new name that the area's listing takes included), the Squish .SQD, .SQI
// or .SQL, the JAM .JHR, .JDX, .JDT or .JLR; under any name, case or link (ReportGoesIntoBase).
// Nothing has been written then, and the report file stays as it was.
void RefuseReportInBase(const RunState& state);

// Finds the directory of the pattern in slot 1 of MsgFileList, sets MsgPath to its host path and
// slot 1 to the pattern shown ("/var/spool/fido/ru.linux/*.msg"), and lists the host paths of
// the matching message files into slots 2 to MsgCount + 1, in natural order, the list growing to
// hold them all. Stops the run with " does not exist!" when nothing matches, and with "Can't
// read " and the directory when it (or one above it) may not be read.
void ListMessageFiles(RunState& state);

// Appends the first origin line of every listed message file to OriginTable, keeping the
// progress line on the console. A listed file that cannot be opened or read contributes
// nothing: it is named after the progress line ("Can't read " and its path) and added to
// UnreadableFiles. A listed file that is gone (purged meanwhile) leaves the list and MsgCount
// without a word. Ends the run with "No Origin lines found!" when nothing was collected
// (exit code 1, or 2 when a file could not be read).
void ScanFidoMessages(RunState& state);

// Appends every origin line of the Squish data file (SquishDataPath), read as a plain stream
// (ScanSquishStream), and sets MsgCount to OriginsCollected. Stops with " does not exist!" when
// the file cannot be opened, with "Can't read " and the path (exit code 2) on a read error in the
// middle, and with "No Origin lines found!" (exit code 1) when nothing was collected.
void ScanSquishData(RunState& state);

// Appends the first origin line of every message of the JAM base named by MsgPath (its .JHR,
// .JDX and .JDT files), in the order of the index, keeping the progress line on the console;
// MsgCount becomes the number of messages read. Deleted messages and index records without a
// message are passed over; damaged messages (a header without its signature, a header or a
// text beyond its file) are counted in DamagedMessages and named after the progress line.
// Stops with " does not exist!" for a missing file, " is not a JAM message base" for a .JHR
// without its base header, "Can't read " and the path (exit code 2) on a read error, and "No
// Origin lines found!" (exit code 1, or 2 after damaged messages) when nothing was collected.
void ScanJamBase(RunState& state);
// Test seam: opened, when not nullptr, is called once the three files are open, before any of
// their bytes is read (a test cuts a file there); nullptr restores the plain scan.
void SetJamFilesOpened(void (*opened)());

}  // namespace zantu
