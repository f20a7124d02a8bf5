#include "BrisvaneProcessor.h"

#include "StateBlob.h"

namespace
{
    /** The ids of the parameters, which are what a state's children may name. */
    juce::StringArray parameterIdsOf (const juce::AudioProcessor& processor)
    {
        juce::StringArray ids;

        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter))
                ids.add (withId->paramID);

        return ids;
    }
} // namespace

//==============================================================================
void BrisvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("program", currentProgram.load(), nullptr);

    // Every parameter's value goes into every save, and it is the parameter's own: the tree writes a
    // value back only once its parameter has moved (after restoring a state that left a value out,
    // the save would leave it out too and depend on the default of whichever version opens it), and
    // it hears of a value the host sent with a block only later, on the message thread.
    for (auto child : state)
        if (auto* parameter = apvts.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BrisvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Only the program, the theme and each parameter's value come in; a value that is not a
    // finite number is left out, so its parameter returns to its default.
    auto tree = StateBlob::readState (data, sizeInBytes, apvts.state.getType(), parameterIdsOf (*this));

    if (! tree.isValid())
        return;

    currentProgram = juce::jlimit (0, getNumPrograms() - 1, (int) tree.getProperty ("program", 0));
    apvts.replaceState (tree);
    settleParametersOnState();
}

void BrisvaneProcessor::settleParametersOnState()
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto child = apvts.state.getChildWithProperty ("id", ranged->getParameterID());
        const auto stored = child.getProperty ("value");

        if (stored.isVoid())
            continue;

        const auto target = ranged->convertTo0to1 ((float) (double) stored);

        if (ranged->getValue() != target)
            ranged->setValueNotifyingHost (target);
    }
}
