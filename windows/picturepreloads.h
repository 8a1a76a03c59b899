#pragma once

// For tests: what windows/pictures.h does not show the program.

// True while a preload of the picture is there for picture() to take.
bool isPicturePreloaded(const char *name);
