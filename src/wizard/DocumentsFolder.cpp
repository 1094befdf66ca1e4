/*
 * Resolves the user's Documents folder through JUCE's special locations, each call.
 */
#include "wizard/DocumentsFolder.h"

juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
