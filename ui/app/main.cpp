/*
 * Adopts the user's home folder, then runs the whole program through CKavriluneApp::Main.
 */
#include "core/ErrorLog.h"
#include "ui/app/KavriluneApp.h"

int main(int argc, char** argv)
{
    AdoptUserHomeFolder();
    return CKavriluneApp::Main(argc, argv);
}
