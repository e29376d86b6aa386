// The extraction engine's entry points: one PDF file in, HTML and JPEG files out.
//
// RunPdfToHtml asks its callback for the input file, the output path and the layout, and runs
// ExtractionMain over the matching argument vector. The engine keeps its options, image counter,
// message hook and callback in process-wide variables, so runs must never overlap: call it from
// one thread at a time (the batch worker). Nothing throws; results are return codes, and the
// book makers judge success by the files present afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The files the engine writes, as it reports them to its caller.
enum class EngineFile : int32_t {
  kFrameset,    // frames layout: <base>.html
  kIndex,       // frames layout: <base>_ind.html
  kContent,     // frames layout: <base>s.html, the pages and the outline
  kSingleFile,  // single-file layout: <base>.html
  kImage,       // a JPEG copied out of the PDF: <base>-<page>_<n>.jpg
};

// What the engine asks of its caller; implemented by CPdfToHtmlCallback. The results of the
// callback's operations are ignored by the engine.
class IPDFtoHtmlCallback {
 public:
  virtual ~IPDFtoHtmlCallback() = default;
  // Called once, first: the PDF path (UTF-8).
  virtual int32_t GetInputFile(std::string& path) = 0;
  // Called once, second: the path of the HTML output (the frameset or single file, ending in
  // ".html"); left empty when no output folder could be made, and then nothing is extracted.
  virtual int32_t GetOutputFile(std::string& path) = 0;
  // Once per run, when the document is open: its number of pages.
  virtual int32_t SetPageCount(int32_t pages) = 0;
  // After every page: the 1-based number of the page just written.
  virtual int32_t OnPage(int32_t page) = 0;
  // Never called by this engine.
  virtual int32_t IsTextMode() = 0;
  // Called once, third: nonzero selects the single-file layout.
  virtual int32_t IsSingleFile() = 0;
  // For every file the engine made, once it is closed: its path, what it is, and 0 when every
  // byte reached it, else the errno of the failure (also for a file that could not be created).
  // This is the list of the engine's files: callers never recognise them by their names.
  virtual int32_t OnFileWritten(const std::string& path, EngineFile kind, int32_t error) = 0;
};

// Called by the output device for each file it closes (or failed to create); reaches the running
// RunPdfToHtml's callback, and nothing when the engine runs on its own.
void ReportEngineFile(const std::string& path, EngineFile kind, int error);

// Results of ExtractionMain.
enum ExtractionResult : int {
  kExtractionDone = 0,             // also when stopped, or when an output file could not be made
  kExtractionUsage = 1,            // usage error, or help / version requested
  kExtractionUnknownEncoding = 2,  // "-enc" names no encoding the core knows; nothing written
  kExtractionCopyForbidden = 3,    // the document forbids copying text; nothing written
  kExtractionOpenFailed = 4,       // unreadable, not a PDF, or wrong password; nothing written
};

// Runs one extraction to its end (or until the stop flag ends the page loop). Always 1.
int32_t RunPdfToHtml(IPDFtoHtmlCallback* callback);

// The ExtractionResult of the last ExtractionMain, -1 before the first (or when RunPdfToHtml
// had no output path and did not run it).
int LastExtractionResult();

// folioport-extract [options] file.pdf [output-base[.html]]
int ExtractionMain(int argc, char** argv);
int ExtractionMain(std::vector<std::string> args);

// Every message of the engine and every diagnostic of the PDF core goes to this one hook: error
// flag 1 for the core's diagnostics and usage text, 0 for the rest ("total_pages:%d\r\n",
// "Page-%d\n", ...). Without a hook nothing is printed anywhere. RunPdfToHtml points it at the
// router that turns "total_pages:" and "Page-" messages into callback calls.
using MessageHook = void (*)(int32_t errorFlag, const char* text);
void SetMessageHook(MessageHook hook);
MessageHook GetMessageHook();

// Formats into a 1024-byte buffer (longer text is cut) and passes (0, text) to the hook.
int EmitMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Like EmitMessage, with the error flag: failures of the engine itself ("Couldn't open ...").
int EmitErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 102-byte buffer (longer text is cut) and passes (1 for stderr, else 0, text).
int EmitStreamMessage(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
