#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include <QFutureWatcher>
#include <QString>

#include "pipeline/PictureCheck.h"
#include "ui/DialogTexts.h"

class QProgressDialog;

// The word a thumbnail shows for a file that cannot be used.
QString UnusableWord(PictureProblem problem);

// Why a file cannot be used, in the window's language: the problem's own sentence, and in English
// the decoder's words after it (they exist only in English, so a Chinese window keeps to the code).
QString UnusableReason(const PictureCheck& check, DialogLanguage language);

// Reads added pictures on worker threads after the add, while the list is already in use, so a long
// list of large photographs shows at once and its thumbnails come in as before. Each add is one
// batch, handed to `done` once all its pictures are read.
class CBackgroundPictureChecks {
public:
    using BatchDone = std::function<void(const std::vector<ImageEntry>& entries, const std::vector<PictureCheck>& checks)>;

    explicit CBackgroundPictureChecks(BatchDone done);
    // Drops the batches under way; each worker ends after the picture it is reading.
    ~CBackgroundPictureChecks();

    void Start(std::vector<ImageEntry> entries);
    bool Pending() const { return !batches.empty(); }
    // Waits until every batch was handed to `done`, while `progress` counts the pictures; its
    // Cancel stops the wait and gives false.
    bool Finish(QProgressDialog& progress);

private:
    struct Batch {
        std::vector<ImageEntry> entries;
        std::unique_ptr<QFutureWatcher<PictureCheck>> watcher;
    };
    void BatchFinished(QFutureWatcher<PictureCheck>* watcher);

    std::list<Batch> batches;
    BatchDone done;
};
