#pragma once

class CRaster;

// The pixel pass of DecreaseBpp done pixel by pixel through the accessors and the scanning
// nearest-colour search. DecreaseBpp takes a faster road for 24-bit sources mapped to 8 bits,
// which must give the same bytes; this is the yardstick it is measured against.
void MapPixelsByScan(CRaster& source, CRaster& result, bool errorDiffusion);

// DecreaseBpp's fast road measures eight palette entries at once where the processor has AVX2,
// four otherwise. Both give the same bytes; tests turn the wide search off to check the other.
void AllowWideNearestSearch(bool allowed);
