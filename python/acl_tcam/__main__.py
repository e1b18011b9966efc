"""python3 -m acl_tcam: the interactive shell (python3 -m acl_tcam.shell)."""

import sys

from .shell import main

sys.exit(main())
