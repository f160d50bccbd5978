int x = 1e308*10 - 1e308*10;
float4 main() : COLOR { return x; }
technique t { pass p { PixelShader = compile ps_2_0 main(); } }
