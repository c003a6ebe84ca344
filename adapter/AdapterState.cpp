// Saving and restoring the adapter's state: the hosted module's bank image with a program trailer,
// and the older forms (VST2 program image, "VstW" block, AAX and AU layouts) recognised on restore.
#include "AdapterAudioProcessor.h"
#include "StateFormats.h"

#include <algorithm>
#include <cstring>

namespace Vst2
{
#include <vst2abi/Vst2Abi.h>
}

namespace
{
// effSetChunk, index 0 = bank. The module's answer is of no interest.
void handChunkToModule (Vst2::AEffect* effect, const void* data, std::size_t size)
{
    if (effect == nullptr || effect->dispatcher == nullptr)
        return;
    effect->dispatcher (effect, Vst2::effSetChunk, 0, static_cast<Vst2::VstIntPtr> (size), const_cast<void*> (data), 0.0f);
}
} // namespace

void AdapterAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (hostedPlugin == nullptr)
        return;

    if (isAaxWrapper)
    {
        const auto program = hostedPlugin->getCurrentProgram();
        const auto numParams = hostedPlugin->getParameters().size();
        const auto numPrograms = hostedPlugin->getNumPrograms();
        const auto size = StateFormats::aaxChunkSize (numParams, numPrograms);
        if (size == 0)
            return;
        juce::MemoryBlock chunk (size, true);

        // What the module keeps in its bank chunk is taken to be program records, the first of
        // which becomes programStore.
        if (vstEffect != nullptr && vstEffect->dispatcher != nullptr)
        {
            void* moduleChunk = nullptr;
            const auto moduleBytes = vstEffect->dispatcher (vstEffect, Vst2::effGetChunk, 0, 0, &moduleChunk, 0.0f);
            if (moduleChunk != nullptr && moduleBytes > 0)
                std::memcpy (&programStore, moduleChunk,
                             static_cast<std::size_t> (std::min<Vst2::VstIntPtr> (moduleBytes, sizeof (ProgramRecord))));
        }

        StateFormats::writeAaxChunk (static_cast<std::uint8_t*> (chunk.getData()), chunk.getSize(), program, numParams,
                                     numPrograms, programStore.params, programStore.name);
        destData.append (chunk.getData(), chunk.getSize());
        return;
    }

    juce::MemoryBlock block;
    hostedPlugin->getStateInformation (block);
    const auto program = hostedPlugin->getCurrentProgram();
    if (program >= 0 && program < hostedPlugin->getNumPrograms())
    {
        std::uint8_t trailer[StateFormats::stateTrailerSize];
        StateFormats::writeStateTrailer (program, trailer);
        block.append (trailer, sizeof trailer);
    }
    destData.append (block.getData(), block.getSize());
}

void AdapterAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (hostedPlugin == nullptr || data == nullptr || sizeInBytes <= 0)
        return;

    StateFormats::ByteRange block { static_cast<const std::uint8_t*> (data), static_cast<std::size_t> (sizeInBytes) };
    const StateFormats::ProgramFields store { programStore.params, programStore.name };
    const auto numParams = hostedPlugin->getParameters().size();

    // A "VstW" block's content is restored like any block; every level is shorter than the one
    // around it, so this loop (not recursion: the nesting depth is the sender's choice) ends.
    for (;;)
    {
        switch (StateFormats::chooseRestorePath (block, wrapperKind))
        {
            case StateFormats::RestorePath::nothing:
                return;

            case StateFormats::RestorePath::aax:
            {
                proToolsAwaitingFirstChunk = false;
                std::int32_t program = 0;
                if (! StateFormats::readAaxChunk (block, store, program))
                    return;
                handChunkToModule (vstEffect, &programStore, sizeof programStore);
                hostedPlugin->setCurrentProgram (program);
                return;
            }

            case StateFormats::RestorePath::au:
                restoringState = true;
                StateFormats::readAuLayout (block, hostedPlugin->getNumPrograms(), numParams, store);
                handChunkToModule (vstEffect, &programStore, sizeof programStore);
                restoringState = false;
                return;

            case StateFormats::RestorePath::vst2Program:
                StateFormats::readVst2ProgramImage (block, hostedPlugin->getNumPrograms(), numParams, store);
                handChunkToModule (vstEffect, &programStore, sizeof programStore);
                return;

            case StateFormats::RestorePath::vstWrapped:
                block = StateFormats::unwrapVstW (block);
                if (block.size == 0)
                    return;
                continue;

            case StateFormats::RestorePath::trailer:
            {
                const auto program = StateFormats::trailerProgram (block);
                const StateFormats::ByteRange image { block.data, block.size - StateFormats::stateTrailerSize };
                // JUCE's bank reader believes the counts inside the image; one that would send it
                // past the block is not handed over.
                if (image.size > 0
                    && StateFormats::bankImageStaysInside (image, numParams, hostedPlugin->getCurrentProgram()))
                {
                    // The reader views the bytes as records: an unwrapped image may sit at any
                    // address, so it gets a copy of its own.
                    const juce::MemoryBlock aligned (image.data, image.size);
                    hostedPlugin->setStateInformation (aligned.getData(), static_cast<int> (aligned.getSize()));
                }
                if (program >= 0 && program < getNumPrograms())
                    setCurrentProgram (program);
                return;
            }

            case StateFormats::RestorePath::rawChunk:
                handChunkToModule (vstEffect, block.data, block.size);
                return;
        }
        return;
    }
}
