/*
 * Hands the arguments to App::RunEntry and exits with its result.
 */
#include "app/entry/Entry.h"

int main(int argc, char** argv)
{
    return App::RunEntry(argc, argv);
}
