// The runner's real book maker factory: the maker for the job's output format.
// Any thread; returns nullptr when no maker serves the format (the runner then fails the job).
#pragma once

#include <memory>

#include "core/ConversionJob.h"
#include "core/IEBookConverter.h"

std::unique_ptr<IEBookConverter> CreateDefaultBookMaker(const ConversionSettings& settings);
