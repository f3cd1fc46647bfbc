p#if
(v)e;p4'(){