#pragma once

#include <QImage>
#include <QList>
#include <QString>

// The images of the list view's items, one per entry and in entry order: image i is the thumbnail
// of entry i. Each is made once, when its entry is added; deleting and moving reuse them.
class ThumbnailList {
public:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;

    // The picture stretched to exactly 96 x 72 (the aspect ratio is not kept), transparent parts
    // black. A file that cannot be read gives a placeholder of the same size, so the list stays in
    // step with the entries.
    static QImage MakeThumbnail(const QString& path);
    static QImage Placeholder();

    int ImageCount() const { return static_cast<int>(images.size()); }
    const QImage& Image(int i) const { return images.at(i); }

    void Add(const QImage& image) { images.append(image); }
    void Remove(int i);
    void Swap(int a, int b);
    void Clear() { images.clear(); }

private:
    QList<QImage> images;
};
