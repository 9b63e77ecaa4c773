#pragma once
#include "imaging/Raster.h"
#include "pipeline/MakeAnimation.h"
