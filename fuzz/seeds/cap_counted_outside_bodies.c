#ifdef A1
int f1(void) {}
#ifdef A2
int f2(void) {}
#ifdef A3
int f3(void) {}ÿÿÿÿÿÿÿA4
int f4(void) {}
#ifdef A5
t f5(void) {}
#ifdef A6
int f6!=
#ifdef A7
int f{}
#ifdef A8
int f8(void) {}
#ifdef A9

#ifdef A13
int f13(void) {}
#ifdef A14
int f14(void) {}
#ifdef A15
int f15(void) {}
#ifdef A16
int f16(void) {}
#ifdef f17(void) {}
#ifdef A18
int f18(void) {difdif
ÿÿÿÿÿÿÿendif
#endif
#endif
#endiffdef A21
int f#ifdef A22
int f22(void) {}
#ifdef A23
intif
#öÿÿÿÿÿÿÿÿÿÿÿf9(void) {}
#ifdef A10
int f10(void) {}
#ifdef A11
int f11(void) {}
#ifdef A12
int f12(void) {}
#ifdef A1void) {}
#ifdef A14
int f14(void) {}
#ifdef A15
int/ib





Á


…„„­Y
}
A16
int f16(void) {}
#ifdef A17
int f17(void) {}
#ifdef A18
int f18(void) {}
#ifdef A19
int f19(void) {}
#ifdef A2f32(void) {}
#ifdef A33
int f33(void) {}
#ifdef A34
int f34(void)}
#ifdef A35
inf37(void{}
#ifdef(void) {}
#int f1(void) {}
#ifdef A2
int f2(void) {}
#ifdef A3
int f3(void) {}
#ifdef A4
int f4(void) {}
#ifdef A5
int f5(void) {}
#ifdef A6
int f6(void) {}
#if {}
#ifdef A8
int f8(void) {}
#ifdef A9
int f9(void) {}
#ifdef A10
int f10(void) {}
#ifdef A11
int f11(void) {}
#ifdef A12
int f{}
#ifdef A13
int f13(void) {}
#ifdef A14
while) {}
#ifdef :nt f16(void) {}
[#ifdef A17
int f17(void) {}
#ifdef A18
int f18(void) {}
#ifdef A19
int f19(void)#ifdef A33
int f33(void) {}
#ifdef A34
int f{}
#ifdef A35
int f35(void) {}
#ifdef A36
int f36(void) {}
#ifdef A37
int f37(void) {}
#ifdef A37(void) {}
#ifdef A39
int #ifdef A2
int f2(void) {}
#ifdef A3
int f3(void) {}
#ifdef A4
int f4(void) {}
#ifdef A5
int f5(void) {}
#ifdef A6
int f6(void) {}
#ifdef A7
int f7(void) {}
#ifdef A8oid) {}
#ifdef A9
int f9(void) {}
#ifdef A10
int foid) {}
#ifdef ) {}
#ifdef A37
int f37(void) {}
#ifdef A38
37(void) {}
#ifdef A39
in•ßf39(void) f
#endif
#endif
#end) {}
#ifdef A40
int f40(void) {}­
#e
#endif
#endif
