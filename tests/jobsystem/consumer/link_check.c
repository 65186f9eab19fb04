/* Links the job library by name, as a host that calls it rather than loads
 * it does, and calls an export: the compiler line and the loader's run path
 * are what this checks. */
#include <rowdecode.h>
#include <stdio.h>

int main(void) {
    BurstInitializeStatics();
    puts("link_check: the job library is linked");
    return 0;
}
