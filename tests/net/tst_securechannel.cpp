#include <memory>
#include <random>
#include <vector>

#include "testmain.h"

#include "net/secure/cpace.h"
#include "net/secure/securechannel.h"
#include "net/secure/securehandshake.h"

// The encrypted framing between two paired sides: what one seals the other opens, in order, and any
// change to the bytes on the way ends the stream as broken, never as altered messages.
class SecureChannelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void carriesMessages_data();
    void carriesMessages();
    void bothDirectionsAtOnce();
    void ciphertextHidesContent();
    void flippedBitBreaks();
    void replayedFrameBreaks();
    void reorderedFramesBreak();
    void droppedFrameBreaks();
    void cutAtEveryPointIsNoCleanEnd();
    void reflectedFramesBreak();
    void otherPairingsKeysBreak();
    void oversizedLengthBreaksAtOnce();
    void bytesAfterTheEndBreak();
    void nothingSealedAfterTheEnd();
    void oversizedMessageIsRefused();
    void randomBytesNeverOpen();

private:
    void pair();
    SessionKeys senderKeys;
    SessionKeys receiverKeys;
};

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xff);
    }
    return out;
}

struct Received
{
    QList<QByteArray> messages;
    SecureChannel::Read last = SecureChannel::Read::NeedMore;
};

// Everything `channel` yields after being fed `bytes` in pieces of `chunk` (0: at once), then, with `close`,
// what the end of the transport makes of it.
Received open(SecureChannel& channel, const QByteArray& bytes, int chunk = 0, bool close = true)
{
    Received r;
    QByteArray m;
    auto drain = [&] {
        for (;;) {
            r.last = channel.next(m);
            if (r.last != SecureChannel::Read::Message) {
                return;
            }
            r.messages.append(m);
        }
    };
    const int step = chunk > 0 ? chunk : qMax(1, bytes.size());
    for (int i = 0; i < bytes.size(); i += step) {
        channel.feed(bytes.mid(i, step));
        drain();
    }
    drain();
    if (close) {
        r.last = channel.closed();
    }
    return r;
}

// A stream of three messages and the end, with the offsets where each frame begins.
struct Stream
{
    QList<QByteArray> messages;
    QByteArray bytes;
    std::vector<int> frameStarts;
};

Stream sealThree(SecureChannel& channel)
{
    Stream s;
    s.messages = {pattern(100, 1), pattern(100, 2), pattern(100, 3)};
    for (const QByteArray& m : s.messages) {
        const QByteArray sealed = channel.seal(m);
        // The first one carries the header.
        s.frameStarts.push_back(s.bytes.isEmpty() ? SecureChannel::HeaderBytes : s.bytes.size());
        s.bytes += sealed;
    }
    s.frameStarts.push_back(s.bytes.size());
    s.bytes += channel.sealEnd();
    return s;
}

bool isPrefix(const QList<QByteArray>& got, const QList<QByteArray>& sent)
{
    if (got.size() > sent.size()) {
        return false;
    }
    for (int i = 0; i < got.size(); ++i) {
        if (got[i] != sent[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

void SecureChannelTest::initTestCase()
{
    QVERIFY(Cpace::initialize());
    pair();
}

// Keys from a real pairing, as the engines will have them.
void SecureChannelTest::pair()
{
    SecureHandshake sender(SecureHandshake::Role::Initiator, "731904");
    SecureHandshake receiver(SecureHandshake::Role::Responder, "731904");
    receiver.feed(sender.feed(receiver.feed(sender.start())));
    QCOMPARE(receiver.state(), SecureHandshake::State::Done);
    senderKeys = sender.keys();
    receiverKeys = receiver.keys();
}

void SecureChannelTest::carriesMessages_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("chunk");
    const QList<int> mixed {0, 1, 1024, 4224, 65536, 1 << 20, 17, 0};
    QTest::newRow("no message, just the end") << QList<int>() << 0;
    QTest::newRow("mixed sizes at once") << mixed << 0;
    QTest::newRow("mixed sizes, 1460-byte segments") << mixed << 1460;
    QTest::newRow("mixed sizes, 64 KiB reads") << mixed << 65536;
    QTest::newRow("small ones byte by byte") << QList<int> {0, 3, 40, 1} << 1;
    QTest::newRow("largest allowed") << QList<int> {int(SecureChannel::MaxMessageBytes)} << (1 << 20);
}

void SecureChannelTest::carriesMessages()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, chunk);
    SecureChannel out(senderKeys);
    SecureChannel in(receiverKeys);
    QList<QByteArray> sent;
    QByteArray wire;
    for (int i = 0; i < sizes.size(); ++i) {
        sent.append(pattern(sizes[i], i));
        const QByteArray frame = out.seal(sent.last());
        QCOMPARE(frame.size(),
            (i == 0 ? SecureChannel::HeaderBytes : 0) + SecureChannel::LengthBytes + SecureChannel::OverheadBytes
                + sizes[i]);
        wire += frame;
    }
    wire += out.sealEnd();
    const Received r = open(in, wire, chunk);
    QCOMPARE(r.messages.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        QVERIFY2(r.messages[i] == sent[i], qPrintable(QStringLiteral("message %1").arg(i)));
    }
    QCOMPARE(r.last, SecureChannel::Read::Ended);
}

void SecureChannelTest::bothDirectionsAtOnce()
{
    SecureChannel sender(senderKeys);
    SecureChannel receiver(receiverKeys);
    QByteArray toReceiver;
    QByteArray toSender;
    for (int i = 0; i < 20; ++i) {
        toReceiver += sender.seal(pattern(300 + i, i));
        toSender += receiver.seal(pattern(2, i));
    }
    toReceiver += sender.sealEnd();
    toSender += receiver.sealEnd();
    const Received atReceiver = open(receiver, toReceiver, 333);
    const Received atSender = open(sender, toSender, 5);
    QCOMPARE(atReceiver.messages.size(), 20);
    QCOMPARE(atSender.messages.size(), 20);
    QCOMPARE(atReceiver.messages[19], pattern(319, 19));
    QCOMPARE(atSender.messages[7], pattern(2, 7));
    QCOMPARE(atReceiver.last, SecureChannel::Read::Ended);
    QCOMPARE(atSender.last, SecureChannel::Read::Ended);
}

void SecureChannelTest::ciphertextHidesContent()
{
    SecureChannel out(senderKeys);
    const QByteArray text = QByteArray("/home/ana/.ssh/id_ed25519 -----BEGIN OPENSSH PRIVATE KEY-----").repeated(20);
    const QByteArray first = out.seal(text);
    const QByteArray second = out.seal(text);
    QVERIFY(!first.contains("OPENSSH"));
    QVERIFY(!first.contains("/home/ana"));
    // The same message twice looks different on the wire.
    QVERIFY(first.mid(SecureChannel::HeaderBytes) != second);
    QCOMPARE(first.size() - SecureChannel::HeaderBytes, second.size());
}

// Every single bit flip anywhere in the stream: the receiver gets at most the untouched messages before it,
// never a changed one, and ends broken.
void SecureChannelTest::flippedBitBreaks()
{
    SecureChannel out(senderKeys);
    const Stream s = sealThree(out);
    for (int at = 0; at < s.bytes.size(); ++at) {
        for (int bit : {0, 7}) {
            QByteArray bytes = s.bytes;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            SecureChannel in(receiverKeys);
            const Received r = open(in, bytes);
            QVERIFY2(isPrefix(r.messages, s.messages), qPrintable(QStringLiteral("byte %1").arg(at)));
            QVERIFY2(r.last == SecureChannel::Read::Broken, qPrintable(QStringLiteral("byte %1").arg(at)));
        }
    }
}

void SecureChannelTest::replayedFrameBreaks()
{
    SecureChannel out(senderKeys);
    const Stream s = sealThree(out);
    const QByteArray second = s.bytes.mid(s.frameStarts[1], s.frameStarts[2] - s.frameStarts[1]);
    const QByteArray replayed = s.bytes.left(s.frameStarts[2]) + second + s.bytes.mid(s.frameStarts[2]);
    SecureChannel in(receiverKeys);
    const Received r = open(in, replayed);
    QCOMPARE(r.messages, s.messages.mid(0, 2));
    QCOMPARE(r.last, SecureChannel::Read::Broken);
}

void SecureChannelTest::reorderedFramesBreak()
{
    SecureChannel out(senderKeys);
    const Stream s = sealThree(out);
    const QByteArray first = s.bytes.mid(s.frameStarts[0], s.frameStarts[1] - s.frameStarts[0]);
    const QByteArray second = s.bytes.mid(s.frameStarts[1], s.frameStarts[2] - s.frameStarts[1]);
    const QByteArray swapped = s.bytes.left(s.frameStarts[0]) + second + first + s.bytes.mid(s.frameStarts[2]);
    SecureChannel in(receiverKeys);
    const Received r = open(in, swapped);
    QVERIFY(r.messages.isEmpty());
    QCOMPARE(r.last, SecureChannel::Read::Broken);
}

void SecureChannelTest::droppedFrameBreaks()
{
    SecureChannel out(senderKeys);
    const Stream s = sealThree(out);
    for (int dropped = 0; dropped < 4; ++dropped) {
        const int from = s.frameStarts[std::size_t(dropped)];
        const int to = dropped < 3 ? s.frameStarts[std::size_t(dropped + 1)] : s.bytes.size();
        QByteArray bytes = s.bytes;
        bytes.remove(from, to - from);
        SecureChannel in(receiverKeys);
        const Received r = open(in, bytes);
        QCOMPARE(r.messages, s.messages.mid(0, dropped));
        // Dropping the final frame is a cut; dropping any other breaks the next one.
        QCOMPARE(r.last, SecureChannel::Read::Broken);
    }
}

void SecureChannelTest::cutAtEveryPointIsNoCleanEnd()
{
    SecureChannel out(senderKeys);
    const Stream s = sealThree(out);
    for (int length = 0; length < s.bytes.size(); ++length) {
        SecureChannel in(receiverKeys);
        const Received before = open(in, s.bytes.left(length), 0, false);
        QVERIFY(before.last == SecureChannel::Read::NeedMore || before.last == SecureChannel::Read::Message);
        QVERIFY(isPrefix(before.messages, s.messages));
        QCOMPARE(in.closed(), SecureChannel::Read::Broken);
    }
    SecureChannel whole(receiverKeys);
    QCOMPARE(open(whole, s.bytes).last, SecureChannel::Read::Ended);
}

// Each direction has its own key: frames sent back to their author do not open.
void SecureChannelTest::reflectedFramesBreak()
{
    SecureChannel sender(senderKeys);
    QByteArray frames = sender.seal("hello");
    frames += sender.seal("world");
    const Received r = open(sender, frames);
    QVERIFY(r.messages.isEmpty());
    QCOMPARE(r.last, SecureChannel::Read::Broken);
}

void SecureChannelTest::otherPairingsKeysBreak()
{
    SecureChannel out(senderKeys);
    const QByteArray frames = out.seal("hello");
    const SessionKeys mine = receiverKeys;
    pair();
    SecureChannel in(receiverKeys);
    const Received r = open(in, frames);
    QVERIFY(r.messages.isEmpty());
    QCOMPARE(r.last, SecureChannel::Read::Broken);
    SecureChannel right(mine);
    QCOMPARE(open(right, frames, 0, false).messages, QList<QByteArray> {"hello"});
}

void SecureChannelTest::oversizedLengthBreaksAtOnce()
{
    SecureChannel out(senderKeys);
    QByteArray bytes = out.seal("x");
    // A length above the largest frame: refused on its four bytes, nothing waits for 4 GB to arrive.
    bytes[SecureChannel::HeaderBytes + 3] = '\x7f';
    SecureChannel in(receiverKeys);
    in.feed(bytes.left(SecureChannel::HeaderBytes + SecureChannel::LengthBytes));
    QByteArray m;
    QCOMPARE(in.next(m), SecureChannel::Read::Broken);
    // A length below the tag's size cannot be a frame either.
    QByteArray tiny = out.seal("y");
    tiny[0] = 3;
    tiny[1] = tiny[2] = tiny[3] = 0;
    SecureChannel in2(receiverKeys);
    in2.feed(bytes.left(SecureChannel::HeaderBytes));
    in2.feed(tiny.left(SecureChannel::LengthBytes));
    QCOMPARE(in2.next(m), SecureChannel::Read::Broken);
}

void SecureChannelTest::bytesAfterTheEndBreak()
{
    SecureChannel out(senderKeys);
    const Stream s = sealThree(out);
    SecureChannel in(receiverKeys);
    const Received r = open(in, s.bytes, 0, false);
    QCOMPARE(r.last, SecureChannel::Read::Ended);
    in.feed("junk");
    QByteArray m;
    QCOMPARE(in.next(m), SecureChannel::Read::Broken);
    QCOMPARE(in.closed(), SecureChannel::Read::Broken);
}

void SecureChannelTest::nothingSealedAfterTheEnd()
{
    SecureChannel out(senderKeys);
    out.seal("a");
    QVERIFY(!out.sealEnd().isEmpty());
    QVERIFY(out.sealEnd().isEmpty());
    QVERIFY(out.seal("b").isEmpty());
    QByteArray buffer;
    QVERIFY(!out.seal("c", 1, buffer));
    QVERIFY(buffer.isEmpty());
}

void SecureChannelTest::oversizedMessageIsRefused()
{
    SecureChannel out(senderKeys);
    QByteArray buffer;
    const QByteArray big(int(SecureChannel::MaxMessageBytes) + 1, 'x');
    QVERIFY(!out.seal(big.constData(), std::size_t(big.size()), buffer));
    QVERIFY(buffer.isEmpty());
    // The stream is still usable.
    SecureChannel in(receiverKeys);
    QByteArray wire = out.seal("fine");
    wire += out.sealEnd();
    const Received r = open(in, wire);
    QCOMPARE(r.messages, QList<QByteArray> {"fine"});
    QCOMPARE(r.last, SecureChannel::Read::Ended);
}

// Noise in any amount, with or without a genuine header in front: never a message, never a clean end.
void SecureChannelTest::randomBytesNeverOpen()
{
    SecureChannel out(senderKeys);
    const QByteArray header = out.seal("x").left(SecureChannel::HeaderBytes);
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes(int(rng() % 300), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(rng());
        }
        if (i % 2) {
            bytes.prepend(header);
        }
        SecureChannel in(receiverKeys);
        const Received r = open(in, bytes, int(rng() % 50));
        QVERIFY(r.messages.isEmpty());
        QCOMPARE(r.last, SecureChannel::Read::Broken);
    }
}

MOVANTA_TEST_MAIN(SecureChannelTest)
#include "tst_securechannel.moc"
