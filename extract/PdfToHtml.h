// The extraction engine's argument-vector front end (folioport-extract) and the engine's message
// hook. ExtractionMain parses an argument vector into a request for the direct call ExtractPdf
// (ExtractPdf.h), which is what programs use. The engine keeps its options, image counter and
// message hook in process-wide variables, so runs must never overlap: call it from one thread at
// a time. Nothing throws; results are return codes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/ExtractPdf.h"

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
