#include "imaging/Raster.h"
#include <QImage>
