// The extraction engine's entry points for the book makers and the command line: one PDF file in,
// HTML and JPEG files out. Both are front ends of the direct call ExtractPdf (ExtractPdf.h).
//
// RunPdfToHtml asks its callback for the input file, the output path and the layout, and runs
// ExtractPdf with the HTML writer, reporting progress to the callback. ExtractionMain parses an
// argument vector into a request. The engine keeps its options, image counter and message hook
// in process-wide variables, so runs must never overlap: call it from one thread at a time (the
// batch worker). Nothing throws; results are return codes, and the book makers judge success by
// the files present afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/ExtractPdf.h"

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

// Runs one extraction to its end (or until the stop flag ends the page loop). Always 1.
int32_t RunPdfToHtml(IPDFtoHtmlCallback* callback);

// The ExtractionResult of the last run of RunPdfToHtml or ExtractionMain, -1 before the first
// (or when RunPdfToHtml had no output path and did not run the engine).
int LastExtractionResult();

// folioport-extract [options] file.pdf [output-base[.html]]
int ExtractionMain(int argc, char** argv);
int ExtractionMain(std::vector<std::string> args);

// Every message of the engine and every diagnostic of the PDF core goes to this one hook: error
// flag 1 for the core's diagnostics and usage text, 0 for the rest ("total_pages:%d\r\n",
// "Page-%d\n", the page-content dump, ...). Without a hook nothing is printed anywhere. The hook
// is called by one thread at a time, but not always the same one: the workers of a long
// document's extraction pass the core's diagnostics on from their own threads.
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
