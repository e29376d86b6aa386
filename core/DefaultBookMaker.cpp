#include "core/DefaultBookMaker.h"

#include "core/CEPubBookMaker.h"
#include "core/CKindleBookMaker.h"

std::unique_ptr<IEBookConverter> CreateDefaultBookMaker(const ConversionSettings& settings) {
  if (settings.outputFormat == 0) return std::make_unique<CEPubBookMaker>();
  // MOBI (any nonzero format): the compiler comes from the front end's CompilerImage.
  return std::make_unique<CKindleBookMaker>();
}
