#include "AudioTestSupport.h"

// A whole measurement, 15 minutes of both microphones, through the simulated
// card and the real callback path, as fast as the writer thread takes it:
// the file must hold every sample in its place, and the recorder must report
// no sample lost.
//
// The card waits while the file lags more than a third of the FIFO behind
// what it has delivered, so that a machine busy with other work slows the
// test down instead of overflowing the FIFO; the FIFO's behaviour when it
// does overflow has a test of its own.
TEST_F (SimulatedCardTest, FifteenMinutesEndInAFileThatHoldsEverySample)
{
    constexpr juce::int64 kSamples = 15 * 60 * 48000;
    constexpr juce::int64 kBlocks = (kSamples + kSoundCardBlockSize - 1) / kSoundCardBlockSize;
    constexpr juce::int64 kMaxLagSamples = AudioRecorder::kWriterFifoSamples / 3;

    const auto take = scratch.file ("measurement.wav");
    const auto firstBlock = card->getBlocksDelivered();
    auto& soundCard = *card;

    card->setConsumerReady ([take, firstBlock, &soundCard]
                            {
                                // Four bytes a sample frame; the few bytes of the header do not matter.
                                const auto inFile = take.getSize() / 4;
                                const auto delivered = (soundCard.getBlocksDelivered() - firstBlock) * kSoundCardBlockSize;
                                return delivered - inFile <= kMaxLagSamples; });

    openCard();
    ASSERT_TRUE (recorder.startRecording (take));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (card->deliverBlocks (static_cast<int> (kBlocks), 15 * 60 * 1000));
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    RecordProperty ("timesRealTime", juce::String (900.0 / seconds, 1).toStdString());

    recorder.stop();
    EXPECT_EQ (recorder.getSamplesDropped(), 0);
    EXPECT_FALSE (recorder.wasInterrupted());
    EXPECT_TRUE (holdsPattern (take, 0, kBlocks * kSoundCardBlockSize));
}
