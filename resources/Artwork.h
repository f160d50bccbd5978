// The player's compiled-in artwork: PNG pictures registered with the resource
// table (io/BKResources.h) under these ids.
#pragma once

enum EArtworkId {
    eArtworkInformationBox = 104,  // message box picture, kind 0
    eArtworkWarningBox = 107,      // kind 1
    eArtworkCrashBox = 108,        // kind 2: crash and assertion reports
    eArtworkIcon = 115,            // window icon
    eArtworkSettingsHeader = 121,  // settings dialog header
    eArtworkLoader = 123,          // loading screen
};

// Registers every picture; idempotent.
void FendrelRegisterArtwork();
