#pragma once

// Plays "win.wav" from the program's folder, asynchronously, as the splash and
// the win dialog do when they are loaded. Without a readable file nothing
// plays.
void playWinSound();
