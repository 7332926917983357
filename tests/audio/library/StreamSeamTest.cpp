#include "audio/library/StreamSeam.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

QByteArray Noise(qsizetype size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

// What the seam passes on, and where the breaks fall in it.
struct Passed {
    QByteArray bytes;
    std::vector<qsizetype> breaks;
    CStreamSeam seam { [this](const uint8_t* data, size_t size, bool breaks) {
        if (breaks)
            this->breaks.push_back(bytes.size());
        bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    } };

    void Connection(const QByteArray& bytes, qsizetype read, bool first = false)
    {
        if (!first)
            seam.Reconnect();
        for (qsizetype at = 0; at < bytes.size(); at += read)
            seam.Take(
                reinterpret_cast<const uint8_t*>(bytes.constData() + at), size_t(std::min(read, bytes.size() - at)));
        seam.ConnectionEnded();
    }
};

} // namespace

TEST(StreamSeamTest, WhatABurstRepeatsIsPassedOverHoweverTheReadsCutIt)
{
    const QByteArray stream = Noise(600000, 1);
    for (const qsizetype read : { 1, 1000, 16384 }) {
        SCOPED_TRACE(read);
        Passed passed;
        passed.Connection(stream.left(200000), read, true);
        passed.Connection(stream.mid(200000 - 65536, 200000), read); // a burst of 64 KiB
        passed.Connection(stream.mid(400000 - 250000), read); // one of nearly all the history
        EXPECT_TRUE(passed.bytes == stream);
        EXPECT_TRUE(passed.breaks.empty());
    }
}

TEST(StreamSeamTest, ANewConnectionThatRepeatsNothingGoesOnWholeAfterABreak)
{
    const QByteArray stream = Noise(300000, 2);
    const QByteArray other = Noise(50000, 3);
    Passed passed;
    passed.Connection(stream.left(100000), 4096, true);
    // After a gap: the new connection starts later than the old one ended.
    passed.Connection(stream.mid(120000, 40000), 4096);
    // One that gives only what came before: nothing of it goes on.
    passed.Connection(stream.mid(150000, 10000), 4096);
    // One that repeats at first and then no longer (a source begun anew): all of it goes on.
    passed.Connection(stream.mid(150000, 6000) + other, 4096);
    // One too short to be looked up goes on.
    passed.Connection(stream.left(500), 4096);

    const QByteArray expected
        = stream.left(100000) + stream.mid(120000, 40000) + stream.mid(150000, 6000) + other + stream.left(500);
    EXPECT_TRUE(passed.bytes == expected);
    EXPECT_EQ(passed.breaks, (std::vector<qsizetype> { 100000, 140000, 146000 + other.size() }));
}
