// The fetch cache: dictionaries and arrays fetched again come from it as the core parsed them;
// streams, objects the core has since marked as changed, objects too heavy to keep and fetches
// for another document or without a current cache go to the core.
#include "extract/FetchCache.h"

#include <Dict.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/extract/ExtractionFixture.h"

namespace {

// Object 1 the catalog, 2 the page tree, 3 the page; the rest as given, from object 4.
std::string Document(const std::vector<std::string>& rest) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
  objects.insert(objects.end(), rest.begin(), rest.end());
  return RawPdf(objects);
}

std::string Numbers(size_t count) {
  std::string array = "[";
  for (size_t i = 0; i < count; ++i) array += std::to_string(i) + " ";
  return array + "]";
}

using FetchCacheTest = CoreTest;

TEST_F(FetchCacheTest, DictionariesAndArraysAgainFromTheCacheStreamsFromTheCore) {
  const std::string data = "stream bytes";
  auto doc = Open(Document({"<< /A 1 /B [1 2 3] /C (text) >>", "[/x 4 0 R 2.5]",
                            "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                                "\nendstream"}));
  XRef* xref = doc->getXRef();
  CFetchCache cache(xref);
  {
    CFetchCacheScope scope(&cache);
    for (int round = 0; round < 2; ++round) {
      Object dict = xref->fetch(4, 0);
      ASSERT_TRUE(dict.isDict());
      EXPECT_EQ(dict.dictLookup("A").getInt(), 1);
      EXPECT_EQ(dict.dictLookup("B").arrayGetLength(), 3);
      EXPECT_EQ(dict.dictLookup("C").getString()->toStr(), "text");
      Object array = xref->fetch(5, 0);
      ASSERT_TRUE(array.isArray());
      EXPECT_EQ(array.arrayGetNF(1).getRef(), (Ref{4, 0}));
      // Every fetch of a stream is a stream of its own, read from its start.
      Object stream = xref->fetch(6, 0);
      ASSERT_TRUE(stream.isStream());
      stream.streamReset();
      std::string read;
      for (int c; (c = stream.streamGetChar()) != EOF;) read += static_cast<char>(c);
      EXPECT_EQ(read, data);
    }
    EXPECT_EQ(cache.Hits(), 2u);
    // An object number the document does not have.
    EXPECT_TRUE(xref->fetch(99, 0).isNull());
  }
  // Without the cache current, the core answers.
  EXPECT_EQ(xref->fetch(4, 0).dictLookup("A").getInt(), 1);
  EXPECT_EQ(cache.Hits(), 2u);
}

TEST_F(FetchCacheTest, AnObjectTheCoreChangedIsFetchedAsChanged) {
  auto doc = Open(Document({"<< /A 1 >>"}));
  XRef* xref = doc->getXRef();
  CFetchCache cache(xref);
  CFetchCacheScope scope(&cache);
  EXPECT_EQ(xref->fetch(4, 0).dictLookup("A").getInt(), 1);
  Object changed(new Dict(xref));
  changed.dictAdd("A", Object(7));
  xref->setModifiedObject(&changed, Ref{4, 0});
  EXPECT_EQ(xref->fetch(4, 0).dictLookup("A").getInt(), 7);
  EXPECT_EQ(xref->fetch(4, 0).dictLookup("A").getInt(), 7);
}

TEST_F(FetchCacheTest, HeavyObjectsAndSharedPlacesGoToTheCoreAndTheHeldWeightIsBounded) {
  // Object 4 is heavier than any object kept; objects 5 to 44 weigh 3001 each, together far more
  // than the cache holds; object 45 + kSlots shares object 45's place.
  const int filler = 45, sharer = filler + static_cast<int>(CFetchCache::kSlots);
  std::vector<std::string> rest = {Numbers(CFetchCache::kMaxWeight + 10)};
  for (int i = 0; i < 40; ++i) rest.push_back(Numbers(3000));
  while (rest.size() + 4 < static_cast<size_t>(sharer)) rest.push_back("<< /Filler true >>");
  rest.push_back("<< /Sharer 1 >>");
  auto doc = Open(Document(rest));
  XRef* xref = doc->getXRef();
  CFetchCache cache(xref);
  CFetchCacheScope scope(&cache);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(xref->fetch(4, 0).arrayGetLength(), static_cast<int>(CFetchCache::kMaxWeight + 10));
    for (int num = 5; num < 45; ++num) {
      Object array = xref->fetch(num, 0);
      ASSERT_EQ(array.arrayGetLength(), 3000);
      EXPECT_EQ(array.arrayGet(2999).getInt(), 2999);
      EXPECT_LE(cache.HeldWeight(), CFetchCache::kMaxHeldWeight);
    }
  }
  // Only the arrays that fitted were answered from the cache the second time.
  EXPECT_EQ(cache.Hits(), CFetchCache::kMaxHeldWeight / 3001);

  // A newcomer takes its place's object's, which is then fetched from the core again.
  const size_t before = cache.Hits();
  for (int num : {filler, filler, sharer, sharer, filler}) {
    Object dict = xref->fetch(num, 0);
    EXPECT_EQ(dict.dictLookup(num == filler ? "Filler" : "Sharer").isNull(), false) << num;
  }
  EXPECT_EQ(cache.Hits(), before + 2);
}

TEST_F(FetchCacheTest, ACacheServesOnlyItsOwnDocument) {
  auto first = Open(Document({"<< /Which 1 >>"}), "first.pdf");
  auto second = Open(Document({"<< /Which 2 >>"}), "second.pdf");
  CFetchCache cache(first->getXRef());
  CFetchCacheScope scope(&cache);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(first->getXRef()->fetch(4, 0).dictLookup("Which").getInt(), 1);
    EXPECT_EQ(second->getXRef()->fetch(4, 0).dictLookup("Which").getInt(), 2);
  }
  EXPECT_EQ(cache.Hits(), 1u);
}

}  // namespace
