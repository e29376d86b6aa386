// The failures of the ePub post-processing ("body exception", "End of line not found",
// "file exists", ...). They are raised inside the post-processor and its helpers and caught by
// its page loop or by BuildEpubPackage; they never leave the epub module.
#pragma once

#include <stdexcept>

class PostProcessFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
