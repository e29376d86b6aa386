#include "core/DefaultBookMaker.h"

#include "core/CEPubBookMaker.h"

std::unique_ptr<IEBookConverter> CreateDefaultBookMaker(const ConversionSettings& settings) {
  if (settings.outputFormat == 0) return std::make_unique<CEPubBookMaker>();
  // MOBI (any nonzero format): CKindleBookMaker is not part of this library yet; without a maker
  // the runner ends the job as Failed with E_FAIL.
  return nullptr;
}
