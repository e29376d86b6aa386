// The colours of an image in an ICC colour space, remembered as the PDF core converts them.
//
// The core converts such an image pixel by pixel through an lcms transform made without
// optimisation (a tone curve's power function per channel and pixel); photographs repeat their
// colours, and a colour converts the same every time. This program defines the core's exported
// GfxImageColorMap::getRGBLine again (ColorMemo.cpp), as it does the display function
// (InflatedContents.h), so every line any part of the program or the core converts this way
// (the engine's pictures, the rasteriser's pages and covers) looks its colours up first and
// hands only the ones it has not met to the core's own conversion.
//
// A memo belongs to one colour map, known by its address and by the count of colour maps made
// when it was started: the constructors are defined again to count them, so a map made where an
// earlier one was never gets the earlier one's colours. Other colour spaces go straight to the
// core, whose byte tables are fast already.
//
// Any thread; each keeps its memo (64K colours, about 700 KB once used, freed when the thread
// ends). The colours are the core's own, byte for byte.
#pragma once
