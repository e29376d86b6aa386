// Writes one synthetic flow as a reflowed ePub and a reflowed MOBI and prints what each cost:
//   folioport-flowbook-bench PAGES OUT-BASE [--prose FILE] [--pictures N] [--runs N]
// The flow has PAGES pages of paragraphs (about 400 words a page) with a page marker each, a
// chapter heading every 20 pages, a section heading every 5, a link on every page and, with
// --pictures N, a JPEG picture every N pages. Its words come from FILE (any UTF-8 text, tags
// and entities left out) or from a small built-in vocabulary. The books are left at
// OUT-BASE.epub and OUT-BASE.mobi. Prints "epub <seconds> <bytes>" and "mobi <seconds> <bytes>":
// processor seconds of the writer alone (best of N runs, default 3), without making the flow.
#include <stb_image_write.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "epub/ReflowedEpubWriter.h"
#include "mobi/ReflowedMobiWriter.h"

namespace {

std::vector<std::string> ReadWords(const char* path) {
  std::vector<std::string> words;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string word;
  bool inTag = false;
  for (char c : text) {
    if (c == '<') inTag = true;
    if (inTag) {
      if (c == '>') inTag = false;
      c = ' ';
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!word.empty() && word.find('&') == std::string::npos) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

std::shared_ptr<const ContentImageData> Picture(int seed) {
  const int width = 320, height = 240;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  unsigned state = static_cast<unsigned>(seed) * 2654435761u + 7;
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    state = state * 1103515245u + 12345u;
    pixels[k] = static_cast<unsigned char>((k / 3 % width) + ((state >> 16) & 31));
  }
  auto picture = std::make_shared<ContentImageData>();
  picture->mediaType = "image/jpeg";
  picture->pixelWidth = width;
  picture->pixelHeight = height;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  };
  stbi_write_jpg_to_func(append, &picture->bytes, width, height, 3, pixels.data(), 85);
  return picture;
}

FlowSpan Plain(std::string text) {
  FlowSpan span;
  span.text = std::move(text);
  return span;
}

struct Flow {
  DocumentContent document;
  std::vector<FlowBlock> blocks;
};

Flow MakeFlow(int pages, const std::vector<std::string>& vocabulary, int pictureEvery) {
  Flow flow;
  flow.document.fileName = "synthetic";
  flow.document.title = "A Synthetic Book";
  flow.document.authors = {"Folioport Bench"};
  flow.document.pageCount = pages;
  std::size_t next = 0;
  const auto words = [&](int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      if (k > 0) text += ' ';
      text += vocabulary[next++ % vocabulary.size()];
    }
    return text;
  };
  for (int page = 1; page <= pages; ++page) {
    FlowBlock marker;
    marker.kind = FlowBlockKind::PageMarker;
    marker.page = page;
    marker.label = std::to_string(page);
    flow.blocks.push_back(marker);
    if (page % 20 == 1 || page % 5 == 1) {
      FlowBlock heading;
      heading.kind = FlowBlockKind::Heading;
      heading.page = page;
      heading.level = page % 20 == 1 ? 1 : 2;
      heading.top = 72;
      heading.spans.push_back(Plain(words(4)));
      if (heading.level == 1) {
        heading.outlineEntry = static_cast<int>(flow.document.outline.size());
        flow.document.outline.push_back({heading.spans[0].text, 1, page, 70});
      }
      flow.blocks.push_back(heading);
    }
    if (pictureEvery > 0 && page % pictureEvery == 0) {
      FlowBlock figure;
      figure.kind = FlowBlockKind::Figure;
      figure.page = page;
      figure.relativeWidth = 0.6;
      figure.image.data = Picture(page);
      figure.spans.push_back(Plain("Figure " + std::to_string(page)));
      flow.blocks.push_back(figure);
    }
    for (int k = 0; k < 5; ++k) {
      FlowBlock paragraph;
      paragraph.kind = FlowBlockKind::Paragraph;
      paragraph.page = page;
      paragraph.spans.push_back(Plain(words(70)));
      if (k == 2) {
        FlowSpan link = Plain("see page " + std::to_string(pages + 1 - page));
        link.targetPage = pages + 1 - page;
        paragraph.spans.back().text += ' ';
        paragraph.spans.push_back(link);
        paragraph.spans.push_back(Plain(". " + words(10)));
      }
      flow.blocks.push_back(paragraph);
    }
  }
  return flow;
}

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Writer>
double WriteBook(const Flow& flow, const std::string& path, long& bytes) {
  // The blocks are copied before the clock starts: a real flow hands its blocks over.
  std::vector<FlowBlock> blocks = flow.blocks;
  const double start = ProcessorSeconds();
  Writer writer(path, FlowBookOptions{});
  writer.BeginFlow(flow.document);
  for (FlowBlock& block : blocks) writer.AddBlock(std::move(block));
  writer.EndFlow(FlowSummary{});
  const double seconds = ProcessorSeconds() - start;
  if (writer.Result() != FlowBookResult::kWritten) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), writer.Message().c_str());
    std::exit(1);
  }
  struct stat info {};
  bytes = ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: folioport-flowbook-bench PAGES OUT-BASE [--prose FILE] [--pictures N] "
                 "[--runs N]\n");
    return 2;
  }
  const int pages = std::max(1, std::atoi(argv[1]));
  const std::string base = argv[2];
  std::vector<std::string> vocabulary = {
      "the",    "river",   "morning", "quiet",   "house", "beneath", "light", "of",    "winter",
      "walked", "through", "an",      "orchard", "where", "stones",  "and",   "small", "animals"};
  int pictureEvery = 0, runs = 3;
  for (int k = 3; k + 1 < argc; k += 2) {
    if (std::strcmp(argv[k], "--prose") == 0) {
      std::vector<std::string> words = ReadWords(argv[k + 1]);
      if (!words.empty()) vocabulary = std::move(words);
    } else if (std::strcmp(argv[k], "--pictures") == 0) {
      pictureEvery = std::atoi(argv[k + 1]);
    } else if (std::strcmp(argv[k], "--runs") == 0) {
      runs = std::max(1, std::atoi(argv[k + 1]));
    }
  }
  const Flow flow = MakeFlow(pages, vocabulary, pictureEvery);
  double epub = 1e30, mobi = 1e30;
  long epubBytes = 0, mobiBytes = 0;
  for (int run = 0; run < runs; ++run) {
    epub = std::min(epub, WriteBook<CReflowedEpubWriter>(flow, base + ".epub", epubBytes));
    mobi = std::min(mobi, WriteBook<CReflowedMobiWriter>(flow, base + ".mobi", mobiBytes));
  }
  std::printf("epub %.4f %ld\nmobi %.4f %ld\n", epub, epubBytes, mobi, mobiBytes);
  return 0;
}
