/*
 * Splits a range of rows into bands on multiples of kRowBandHeight and calls the work once per
 * band, either on the calling thread or spread over TBB tasks with one band per task.
 */
#include "imaging/RowBands.h"

#include <algorithm>

#include <tbb/parallel_for.h>

int RowBandCount(int top, int rows)
{
    if (rows <= 0)
        return 0;
    // For example, top 30 and rows 40 cover rows 30 to 69, which fall in bands 30/32 = 0 to 69/32
    // = 2, so there are 3 bands.
    return (top + rows - 1) / kRowBandHeight - top / kRowBandHeight + 1;
}

void ForEachRowBand(int top, int rows, bool parallel, const std::function<void(int band, int firstRow, int endRow)>& work)
{
    const int count = RowBandCount(top, rows);
    const int firstBand = top / kRowBandHeight;
    auto run = [&](int band) {
        // Clipping keeps the first and last bands inside [top, top + rows).
        const int first = std::max(top, (firstBand + band) * kRowBandHeight);
        const int end = std::min(top + rows, (firstBand + band + 1) * kRowBandHeight);
        work(band, first, end);
    };
    if (!parallel || count < 2) {
        for (int band = 0; band < count; ++band)
            run(band);
        return;
    }
    // One band a task: the bands are few and of even cost, and the arena bounds the threads.
    tbb::parallel_for(tbb::blocked_range<int>(0, count, 1), [&](const tbb::blocked_range<int>& range) {
        for (int band = range.begin(); band != range.end(); ++band)
            run(band);
    }, tbb::simple_partitioner());
}
