/* A program on the installed package: the library and one platform (two,
 * where a case says so), started once to show that it runs. */
#include <stdio.h>

#include "acl_tcam.h"
#ifdef WITH_SWPLAT
#include "acl_tcam/swplat_c.h"
#endif
#ifdef WITH_SOCKPLAT
#include "acl_tcam/sockplat.h"
#endif

int main(void) {
#ifdef WITH_SWPLAT
    mts_handle handle = swplat_open_handle();
    swplat_close_handle(handle);
#endif
#ifdef WITH_SOCKPLAT
    sockplat_close(sockplat_open("/nonexistent/emud.sock"));
#endif
    printf("acl_tcam %s\n", acl_tcam_version());
    return 0;
}
