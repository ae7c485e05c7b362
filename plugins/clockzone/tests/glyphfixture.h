// A glyph set whose cells are blocks of one colour per character, so a
// composed picture can be read back as the list of characters it holds.
#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

namespace ClockTest {

class GlyphFixture {
public:
    static constexpr int kHeight = 12;

    // Writes the set "<prefix><image_no>..." of both clock types into dir.
    void Write(const QString& dir, const QString& image_no) {
        for (const QString& prefix : {QStringLiteral("analog_"), QStringLiteral("digital_")}) {
            const QString base = dir + prefix + image_no;
            Strip(Tokens("T", 10), 6).save(base + "_timeNumber.png");
            Strip({":"}, 4).save(base + "_timeChar.png");
            Strip({"h", "m", "s"}, 8).save(base + "_timeCh.png");
            Strip({"AM"}, 10).save(base + "_timeAM.png");
            Strip({"PM"}, 10).save(base + "_timePM.png");
            Strip(Tokens("D", 10), 5).save(base + "_dateNumber.png");
            Strip({",", "/"}, 3).save(base + "_dateChar.png");
            Strip({"Y", "M", "D"}, 7).save(base + "_dateCh.png");
            const QStringList months = Months();
            for (int m = 1; m <= 12; ++m)
                Strip({months.at(m - 1)}, 12).save(base + QStringLiteral("_dateEnMonth_%1.png").arg(m));
            Strip(Tokens("L", 17), 9).save(base + "_lunar.png");
            const QStringList days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
            const QStringList names{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};
            for (int i = 0; i < 7; ++i)
                Strip({days.at(i)}, 20).save(base + names.at(i) + ".png");
            Strip({"top"}, 30).save(base + "_toptext.png");
            Strip(Tokens("N", 10), 5).save(base + "_hourhandNumber.png");
        }
    }

    // The characters of picture from left to right: each cell is read at
    // its middle; "_" is a transparent cell. widths gives the cell widths
    // the reader expects, in order.
    QStringList Read(const QImage& picture, const QList<int>& widths) const {
        QStringList tokens;
        int x = 0;
        for (int w : widths) {
            const QRgb pixel = picture.pixel(x + w / 2, picture.height() / 2);
            tokens << (qAlpha(pixel) == 0 ? QStringLiteral("_") : by_colour_.value(pixel & 0xFFFFFF, "?"));
            x += w;
        }
        return tokens;
    }

    // Cell widths of the tokens written by Write; "_<n>" is n blank pixels.
    static QList<int> Widths(const QStringList& tokens) {
        QList<int> widths;
        for (const QString& t : tokens) {
            if (t.startsWith('_'))
                widths << t.mid(1).toInt();
            else if (t.size() == 2 && t[0] == 'T')
                widths << 6;
            else if (t == ":")
                widths << 4;
            else if (t == "h" || t == "m" || t == "s")
                widths << 8;
            else if (t == "AM" || t == "PM")
                widths << 10;
            else if (t.size() == 2 && t[0] == 'D')
                widths << 5;
            else if (t == "," || t == "/")
                widths << 3;
            else if (t == "Y" || t == "M" || t == "D")
                widths << 7;
            else if (t[0] == 'L')
                widths << 9;
            else if (t == "top")
                widths << 30;
            else if (Months().contains(t))
                widths << 12;
            else
                widths << 20;  // weekdays
        }
        return widths;
    }

    // What Read gives for a picture holding exactly tokens.
    static QStringList Expected(const QStringList& tokens) {
        QStringList read;
        for (const QString& t : tokens)
            read << (t.startsWith('_') ? QStringLiteral("_") : t);
        return read;
    }

    static QStringList Tokens(const char* prefix, int n) {
        QStringList tokens;
        for (int i = 0; i < n; ++i)
            tokens << QLatin1String(prefix) + QString::number(i);
        return tokens;
    }

    static QStringList Months() {
        return {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    }

private:
    QImage Strip(const QStringList& tokens, int cell) {
        QImage image(cell * tokens.size(), kHeight, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int i = 0; i < tokens.size(); ++i)
            painter.fillRect(i * cell, 0, cell, kHeight, QColor(Colour(tokens.at(i))));
        return image;
    }

    QRgb Colour(const QString& token) {
        for (auto it = by_colour_.cbegin(); it != by_colour_.cend(); ++it) {
            if (it.value() == token)
                return it.key() | 0xFF000000u;
        }
        const int id = by_colour_.size() + 1;
        const QRgb colour = qRgb(id * 2, 255 - id, (id * 37) % 256);
        by_colour_.insert(colour & 0xFFFFFF, token);
        return colour;
    }

    QHash<QRgb, QString> by_colour_;
};

}  // namespace ClockTest
