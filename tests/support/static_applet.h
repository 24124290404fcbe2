/* The static module and applet object every test applet is built on (the
   frame applets, the hostile acts, the ARM fixtures): nothing allocated, one
   reference count each, the applet created for its class only. An applet
   defines kStaticAppletHooks and links static_applet.c; the skeleton calls
   the hooks it gives and answers the rest as a well-behaved applet does.
   C-compatible: the ARM fixtures are C, built by the cross compiler. */
#ifndef TESTS_SUPPORT_STATIC_APPLET_H
#define TESTS_SUPPORT_STATIC_APPLET_H

#include "platform/platform.h"

#ifdef __cplusplus
#define STATIC_APPLET_C extern "C"
#else
#define STATIC_APPLET_C extern
#endif

/* The module's entry, exported however the module hides the rest; a
   fixture that fails its load (and never hands a module) writes its own
   with it: STATIC_APPLET_ENTRY(Shell *shell, const UtilityTable *util,
   Module **out) { ... }. */
#define STATIC_APPLET_ENTRY STATIC_APPLET_C __attribute__((visibility("default"))) int32_t AEEMod_Load

/* Every hook may be null. */
typedef struct StaticAppletHooks {
    /* Inside AEEMod_Load, before the module object is handed over. */
    void (*load)(Shell *shell, const UtilityTable *util);
    /* Inside the module's CreateInstance, with the shell the applet gets. */
    void (*create)(Shell *shell);
    /* The start event; true when the applet started. Null: it did. */
    bool8 (*start)(void);
    /* A key press, the key's code; true when handled. Null: none is. */
    bool8 (*key)(uint16_t key);
    /* Inside the applet's last release. */
    void (*release)(void);
} StaticAppletHooks;

STATIC_APPLET_C const StaticAppletHooks kStaticAppletHooks;

#endif
