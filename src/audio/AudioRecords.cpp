#include "audio/AudioRecords.h"

juce::AudioDeviceManager deviceManager;

CaptureMatrix captureBuffer = CaptureMatrix::Zero (2, kCaptureLength);

std::atomic<bool> captureComplete { false };
