#pragma once

#include "Raster.h"

namespace art
{

// Paints the faceplate picture (no lettering) at three times the design size.
Canvas paintFaceplate (bool night);

// Paints the valve picture shown behind the tube window.
Canvas paintValve();

// Paints the seamlessly tiling wood texture of the wooden side cheeks.
Canvas paintWood();

} // namespace art
