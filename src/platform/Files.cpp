// Placeholder; replaced by the real file facilities.
#include "platform/Files.h"

namespace zantu {

bool SearchDirectory(std::string_view, std::vector<std::string>&) { return false; }
bool OpenMessageFile(MessageFile&, std::string_view) { return false; }
unsigned char ReadMessageByte(MessageFile&) { return 26; }
bool AtEndOfText(MessageFile&) { return true; }
void ReadMessageLine(MessageFile&, std::string& line) { line.clear(); }
void CloseMessageFile(MessageFile&) {}
bool CreateReportFile(ReportWriter&, std::string_view) { return false; }
bool AppendReportFile(ReportWriter&, std::string_view) { return false; }
bool WriteReportText(ReportWriter&, std::string_view) { return false; }
bool CloseReportFile(ReportWriter&) { return false; }
bool IsReportFileOpen(const ReportWriter& writer) { return writer.Descriptor >= 0; }
bool OpenDataFile(DataFile&, std::string_view) { return false; }
std::size_t ReadDataBlock(DataFile&, void*, std::size_t) { return 0; }
bool AtEndOfDataFile(const DataFile&) { return true; }
void CloseDataFile(DataFile&) {}

}  // namespace zantu
