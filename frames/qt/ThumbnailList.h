#pragma once

#include <QImage>
#include <QList>
#include <QString>

// The images of the list view's items, one per entry and in entry order: image i is the thumbnail
// of entry i. Each is made once, when its entry is added, on a worker thread; until it arrives the
// entry shows a plain waiting picture. Deleting and moving reuse the images. Each image is 96 x 72,
// so the memory grows with the number of entries, never with the size of the pictures.
class ThumbnailList {
public:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;

    // The picture stretched to exactly 96 x 72 (the aspect ratio is not kept), transparent parts
    // black. A file that cannot be read gives a placeholder of the same size, so the list stays in
    // step with the entries. Safe on any thread. On a screen of `pixelRatio` device pixels to the
    // point the image holds that many times the pixels, and says so (devicePixelRatio), so the row
    // stays sharp at 200 %.
    static QImage MakeThumbnail(const QString& path, qreal pixelRatio = 1);
    static QImage Placeholder(qreal pixelRatio = 1);
    // What an entry shows while its thumbnail is being made.
    static QImage Waiting();
    // The placeholder with a word under the cross, for a file that is in the list but cannot be
    // used: the row itself says why.
    static QImage Unusable(const QString& word, qreal pixelRatio = 1);

    int ImageCount() const { return static_cast<int>(items.size()); }
    const QImage& Image(int i) const { return items.at(i).image; }
    bool IsReady(int i) const { return items.at(i).ready; }
    // The file thumbnail i was made from (empty for one added without a path).
    const QString& Path(int i) const { return items.at(i).path; }
    int PendingCount() const { return pending; }

    void Add(const QImage& image);
    // An entry whose thumbnail of `path` is still to come.
    void AddPending(const QString& path);
    // The thumbnail of `path` arrived: every entry still waiting for it takes it. Their positions.
    QList<int> Fill(const QString& path, const QImage& image);
    // Every entry of `path` takes `image`, made or still waiting. Their positions.
    QList<int> Replace(const QString& path, const QImage& image);
    void Remove(int i);
    void Swap(int a, int b);
    void Move(int from, int to);
    void Clear();
    // The images follow a new order of the entries, `paths` being every entry's path in that order:
    // an image already made (or still on its way) for a path is kept, a path not in the list gets a
    // waiting picture. Returns the paths that need a thumbnail asked for.
    QStringList Rearrange(const QStringList& paths);

private:
    struct Slot {
        QImage image;
        QString path;
        bool ready = true;
    };
    QList<Slot> items;
    int pending = 0;
};
